// Placeholder text-file display until the text-file module lands.
#include "door/portico.h"

namespace vx {

void Portico::DetectGraphics() {
  if (session.LocalMode == 1) session.AnsiMode = -1;
}
void Portico::ShowPagedFile(std::string, int, int) {}
void Portico::StreamFile(std::string, int, int) {}

}  // namespace vx
