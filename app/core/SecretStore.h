#pragma once
// Where profile passwords are kept: the desktop's secret store, never the profile file. The core
// only knows this interface, so the command line needs no desktop session and tests use a fake.
#include <string>

namespace tovel::app {

enum class TSecretStatus { ssFound, ssNotFound, ssUnavailable };

class ISecretStore {
public:
  virtual ~ISecretStore() = default;
  // ssFound with the secret, ssNotFound when nothing is kept under key, ssUnavailable when the
  // store cannot be reached (no session bus, locked and refused, ...).
  virtual TSecretStatus Read(const std::string& key, std::string& secret) = 0;
  // False when the store cannot be reached or refused.
  virtual bool Write(const std::string& key, const std::string& secret) = 0;
  // True when nothing is kept under key afterwards (also when nothing was).
  virtual bool Remove(const std::string& key) = 0;
};

}  // namespace tovel::app
