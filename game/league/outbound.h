// Attaching a file in the mailer's BinkleyTerm-style outbound: one line in
// the addressee's normal flow file (.flo), "^" so that the mailer deletes
// the file once sent, written only while this program holds the node's
// busy flag (.bsy, made with O_CREAT|O_EXCL, as the mailer makes it).
#pragma once

#include <stdexcept>
#include <string>

#include "game/league/address.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vx::league {

struct LeagueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int64_t kBusyWaitMs = 10'000;

struct MailSeams {
  FileSystem& files;
  Folders& folders;
  Clock& clock;
};

// Attaches `path` (absolute) for `to`. Any league file of ours (a ".vxl"
// in `ourFolder`) still waiting there is taken off the list and deleted:
// nothing older is sent after something newer. A busy flag that stays for
// `waitMs` is a LeagueError, and the flow file is left alone.
void Attach(MailSeams& seams, const OutboundPlace& place, const Address& to, const std::string& path,
            const std::string& ourFolder, int64_t waitMs = kBusyWaitMs);

}  // namespace vx::league
