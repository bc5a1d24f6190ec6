// Environment variables, behind a seam so tests set them without touching
// the process environment.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace vx {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; empty when not set.
  virtual std::string Get(const std::string& name) const = 0;
  virtual bool IsSet(const std::string& name) const = 0;
};

std::unique_ptr<Environment> MakeProcessEnvironment();

class MapEnvironment : public Environment {
 public:
  std::string Get(const std::string& name) const override {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
  bool IsSet(const std::string& name) const override { return values.count(name) != 0; }
  std::map<std::string, std::string> values;
};

}  // namespace vx
