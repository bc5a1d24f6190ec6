// The Varnex game: program entry, session start, the market day loop and
// the commands. The framework never calls into it.
#pragma once

#include <string>

#include "door/portico.h"
#include "platform/random.h"

namespace vx {

inline constexpr const char* kDoorName = "Larkwell's Varnex ";
inline constexpr const char* kDoorVersion = "4.0.0";
inline constexpr int16_t kKeyTimeout = 18000;

// True when the command line is the single word EDITOR (any case).
bool IsEditorCommand(const std::string& commandLine);

class Varnex {
 public:
  Varnex(Portico& door, Random& random);
  // Program entry for a caller's session; the exit status of the run.
  int Run(const std::string& commandLine);

 private:
  Portico& door_;
  Random& random_;
};

}  // namespace vx
