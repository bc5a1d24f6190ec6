// A door on fakes: the virtual clock, a scratch game folder, a scripted
// caller and keyboard. Tests read as short scenarios.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/portico.h"
#include "platform/environment.h"
#include "support/fakes.h"

namespace vx::test {

// Forwards to the fixture's FakeLink, so the door can own "its" link.
class LinkProxy : public LinkWrapper {
 public:
  explicit LinkProxy(FakeLink& l) : LinkWrapper(l) {}
};

class DoorFixture : public ::testing::Test {
 protected:
  DoorFixture()
      : realFiles(MakePosixFileSystem(dir.path())),
        files(*realFiles),
        link(clock),
        console(clock),
        hangup(clock),
        door(Platform{clock, files, console, processes, env, [this](const LinkChoice& c) {
                        lastLinkChoice = c;
                        return std::make_unique<LinkProxy>(link);
                      }, {}, nullptr, &hangup}) {
    // The door holds its output until it waits; a test looks at once.
    link.beforeTake = [this] { door.line().Flush(); };
  }

  // A remote caller with an ANSI colour terminal on an open link.
  void RemoteAnsiCaller(const std::string& name = "Test Caller") {
    DoorSession& s = door.session;
    s.CallerName = s.PlayerName = name;
    s.LocalMode = 0;
    s.LocalDisplay = -1;
    s.AnsiMode = -1;
    s.ColourMode = -1;
    s.NodeNumber = 1;
    s.TimeLimit = 60;
    s.ConnectSpeed = "38400";
    s.CursorRow = s.CursorCol = 1;
    s.DoorStartMinute = static_cast<int16_t>(door.Minutes());
    s.LastActivity = door.Seconds();
    door.OpenPort();
    door.carrierWatch = true;
    door.StatusLine();  // the time left, as DoorStart computes it
  }
  // The same caller without ANSI: plain text only.
  void RemotePlainCaller(const std::string& name = "Test Caller") {
    RemoteAnsiCaller(name);
    door.session.AnsiMode = 0;
    door.session.ColourMode = 0;
  }
  // The session came from a DOOR.SYS, which a proper ending writes back
  // (and a fatal error report does not).
  void StartedFromDoorSys() {
    door.session.DropFileType = kDoorSys;
    door.session.DropFilePath = dir.File("DOOR.SYS");
    dir.Write("DOOR.SYS", "");
  }
  // What the framework sends to blank a row from a column (nothing is kept in link.sent).
  std::string Cleared(int row, int col) {
    std::string before = link.TakeSent();
    door.ClearToEol(row, col, 0);
    std::string erase = link.TakeSent();
    link.sent = before;
    return erase;
  }
  // How much virtual time PauseSeconds(n) takes.
  int64_t PauseLength(int n) {
    int64_t from = clock.Millis();
    door.PauseSeconds(n);
    return clock.Millis() - from;
  }
  // Runs `body` and reports how the run ended: nullopt when it returned.
  template <typename Body>
  std::optional<int> Ends(Body&& body) {
    try {
      body();
    } catch (const SessionEnded& e) {
      return e.exit_status;
    }
    return std::nullopt;
  }

  VirtualClock clock;
  TempDir dir;
  std::unique_ptr<FileSystem> realFiles;
  FaultyFileSystem files;
  FakeLink link;
  FakeConsole console;
  FakeHangupSignal hangup;
  FakeProcesses processes;
  MapEnvironment env;
  LinkChoice lastLinkChoice;
  Portico door;
};

}  // namespace vx::test
