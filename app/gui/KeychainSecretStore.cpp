/*
 * Runs each QtKeychain read, write or delete job to completion by spinning a local event loop,
 * then maps the job's error to the store's answer. Each job has the insecure fallback switched off
 * and is owned by the caller while it runs. A job that finished in time is deleted directly; after
 * a timeout, it is switched to auto-delete and left to finish on its own.
 */
#include "KeychainSecretStore.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

namespace tovel::gui {

namespace {

// Starts the job and waits for it. False when it did not finish in time; the job then deletes
// itself whenever it does finish.
bool RunAndWait(QKeychain::Job& job, int timeoutMs) {
  QEventLoop loop;
  bool finished = false;
  // The loop is the connection's context, so the connection dies with the loop. A job finishing
  // after a timeout then never touches the finished flag on a returned stack frame.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  job.start();
  // A job that finished inside start() has already set the flag, so the loop is skipped rather
  // than waiting out the timeout.
  if (!finished) loop.exec();
  return finished;
}

}  // namespace

TKeychainSecretStore::TKeychainSecretStore(QString service) : FService(std::move(service)) {}

app::TSecretStatus TKeychainSecretStore::Read(const std::string& key, std::string& secret) {
  auto* job = new QKeychain::ReadPasswordJob(FService);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(QString::fromStdString(key));
  if (!RunAndWait(*job, TimeoutMs)) {
    // The timed-out job may still finish later; auto-delete lets it free itself then instead of
    // leaking.
    job->setAutoDelete(true);
    return app::TSecretStatus::ssUnavailable;
  }
  // Any error other than a missing entry, such as access denied, reports the store unavailable.
  app::TSecretStatus status = app::TSecretStatus::ssUnavailable;
  if (job->error() == QKeychain::NoError) {
    secret = job->textData().toStdString();
    status = app::TSecretStatus::ssFound;
  } else if (job->error() == QKeychain::EntryNotFound) {
    status = app::TSecretStatus::ssNotFound;
  }
  delete job;
  return status;
}

bool TKeychainSecretStore::Write(const std::string& key, const std::string& secret) {
  auto* job = new QKeychain::WritePasswordJob(FService);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(QString::fromStdString(key));
  job->setTextData(QString::fromStdString(secret));
  if (!RunAndWait(*job, TimeoutMs)) {
    job->setAutoDelete(true);
    return false;
  }
  const bool ok = job->error() == QKeychain::NoError;
  delete job;
  return ok;
}

bool TKeychainSecretStore::Remove(const std::string& key) {
  auto* job = new QKeychain::DeletePasswordJob(FService);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(QString::fromStdString(key));
  if (!RunAndWait(*job, TimeoutMs)) {
    job->setAutoDelete(true);
    return false;
  }
  // Removing a key that is not there counts as success, so removing twice is harmless.
  const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
  delete job;
  return ok;
}

}  // namespace tovel::gui
