// varnex LEAGUE KEYS | SEND | RECEIVE: the board's side of a league whose
// files the mailer (binkd) carries. Nothing here runs without league.cfg.
//
//   KEYS     makes league.key (the secret half, 0600, never overwritten)
//            and prints the board's Member line
//   SEND     a member: its standings for the coordinator; the coordinator
//            takes in what arrived, then the league (every board's
//            standings and the members) for each member; each attached in
//            the mailer's outbound
//   RECEIVE  takes in the league files of the protected inbound: good ones
//            applied and removed, refused ones moved to bad/ and logged
//
// Files in the game folder: league.cfg (settings/settings.h), league.key,
// league.dat (the state, wire.h), league.lck (SEND and RECEIVE take turns),
// league.out/ (files waiting to be sent),
// league.blt and league.html (bulletin.h).
#pragma once

#include <iosfwd>
#include <string>

#include "game/league/outbound.h"

namespace vx::league {

inline constexpr const char* kKeyFile = "league.key";
inline constexpr const char* kStateFile = "league.dat";
inline constexpr const char* kWaitingFolder = "league.out";
inline constexpr const char* kLockFile = "league.lck";  // held by SEND and RECEIVE
inline constexpr const char* kBadFolder = "bad";
inline constexpr const char* kErrorLog = "PORTICO.ERR";

// True when the command line's first word is LEAGUE (any case).
bool IsLeagueCommand(const std::string& commandLine);

// The exit status: 0 done, 1 failed (or a file refused), 2 misused.
int LeagueCommand(const std::string& commandLine, MailSeams& seams, std::ostream& out, std::ostream& err);

}  // namespace vx::league
