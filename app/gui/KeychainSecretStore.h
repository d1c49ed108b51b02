#pragma once
// Profile passwords in the desktop's secret store (Secret Service or KWallet through QtKeychain).
//
// QtKeychain works asynchronously; the profile session wants an answer, so each call waits in a
// local event loop for its job. Call it from a thread with an event loop (the GUI thread). When
// no store answers (no session bus, as on a server) calls report the store unavailable; nothing
// ever falls back to a plain-text file.
#include <QString>

#include "SecretStore.h"

namespace tovel::gui {

class TKeychainSecretStore : public app::ISecretStore {
public:
  // service: the namespace of the keys in the store.
  explicit TKeychainSecretStore(QString service = QStringLiteral("Tovel Free PDF Merger"));

  app::TSecretStatus Read(const std::string& key, std::string& secret) override;
  bool Write(const std::string& key, const std::string& secret) override;
  bool Remove(const std::string& key) override;

  // A job that has not finished after this long counts as "no store" (a hung bus).
  int TimeoutMs = 120000;

private:
  QString FService;
};

}  // namespace tovel::gui
