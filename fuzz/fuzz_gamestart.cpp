// The game's start with arbitrary game files: player.dat, stocks.dat,
// trade.dat and config.dat come from the input, and a caller from a fixed
// DOOR.SYS answers the ANSI query and the title, types the input's keys at
// the market prompt and quits (rankgen runs in-process). However the files
// look, the run ends - by the caller's quit, a refusal, the fatal report or
// the caller hanging up at the virtual deadline - with the node lock gone,
// and it ends with the fatal report exactly when PORTICO.ERR got a line.
//
// Input: the four files and the keys, in this order, between separator lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "game/varnex.h"
#include "platform/random.h"
#include "rankgen/rankgen.h"
#include "support/drop_bytes.h"

namespace {

using namespace vx;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  scratch.Clear();
  const char* names[] = {"player.dat", "stocks.dat", "trade.dat", "config.dat"};
  for (size_t i = 0; i < 4; ++i) {
    std::string_view part = fuzz::Part(input, i);
    // An empty part is a missing file (a missing config.dat is the fatal report).
    if (!part.empty()) scratch.Write(names[i], part);
  }
  const std::string keys(fuzz::Part(input, 4));
  scratch.Write("DOOR.SYS", test::RemoteDoorSys("Jane Doe"));
  scratch.Write("door.cfg", scratch.path() + "/DOOR.SYS\r\nFuzz BBS\r\nSam\r\nSysop\r\n");

  // Five minutes of the caller's time (17 market moves and more), then the
  // line drops whatever happens.
  fuzz::FakeDoor f(5 * 60 * 1000);
  f.link.hangUpWhenIdle = 20 * 1000;
  f.door.platform().namedLink = ParseLinkSetting("stdio");
  f.processes.onRun = [](const test::FakeProcesses::Call& call) { return std::optional<int>(RankGen(call.folder)); };
  f.link.TypeWhen("\x1b[6n", "\x1b[1;1R");
  f.link.TypeWhen("to Continue", "\r");
  if (!keys.empty()) f.link.TypeWhen("For HELP : ", keys);
  f.link.TypeWhen("For HELP : ", "Q");
  f.link.TypeWhen("to Continue", "\r");

  ScriptedRandom random(7);
  Varnex game(f.door, random);
  int status = game.Run(scratch.path() + "/door.cfg");

  // VARNEX_FUZZ_SHOW=1 shows how a run went (for looking at one input).
  if (getenv("VARNEX_FUZZ_SHOW"))
    fprintf(stderr, "status %d, %lld ms, PORTICO.ERR [%s]\n%s\n", status, static_cast<long long>(f.clock.Millis()),
            scratch.Read("PORTICO.ERR").c_str(), f.link.sent.c_str());
  if (!scratch.Read("node.use").empty() || f.files->Exists("node.use")) abort();
  const bool logged = !scratch.Read("PORTICO.ERR").empty();
  if (logged != (status == 1)) abort();
  return 0;
}
