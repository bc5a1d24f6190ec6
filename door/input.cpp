// Placeholder input until the input module lands.
#include "door/portico.h"

namespace vx {

void Portico::DoorInput(int, int32_t, int, int, int, std::string_view, int, int, int, int, int) {
  session.InputText = "";
}
void Portico::PressEnter() {}
void Portico::PressEnterOrExit() {}

}  // namespace vx
