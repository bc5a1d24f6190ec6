/*
 * Reads the live process environment on each call; Get returns an empty string for both an unset
 * and an empty variable, so only IsSet tells them apart.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace vx {

namespace {

class ProcessEnvironment : public Environment {
 public:
  std::string Get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
  }
  bool IsSet(const std::string& name) const override { return std::getenv(name.c_str()) != nullptr; }
};

}  // namespace

std::unique_ptr<Environment> MakeProcessEnvironment() { return std::make_unique<ProcessEnvironment>(); }

}  // namespace vx
