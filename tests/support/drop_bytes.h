// Drop files spelt out byte for byte for the reader and write-back tests:
// text lines, little-endian words, and a PCBoard caller's binary files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers.h"

namespace vx::test {

inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}
inline std::string Le16(int v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
inline void Put(std::string& rec, size_t off, std::string_view bytes) { rec.replace(off, bytes.size(), bytes); }

// The DOOR.SYS a BBS writes for a remote ANSI caller on COM1 at 38400, line by line.
inline std::vector<std::string> RemoteDoorSysLines(const std::string& name, int minutesLeft = 60) {
  std::vector<std::string> lines(52);
  lines[0] = "COM1:";
  lines[1] = lines[4] = "38400";
  lines[2] = "8";
  lines[3] = "1";
  lines[5] = lines[7] = lines[8] = "Y";
  lines[6] = "N";
  lines[9] = name;
  lines[10] = "Springfield";
  lines[14] = "100";
  lines[15] = "5";
  lines[16] = "06-14-26";
  lines[18] = std::to_string(minutesLeft);
  lines[19] = "GR";
  lines[20] = "24";
  return lines;
}
inline std::string RemoteDoorSys(const std::string& name, int minutesLeft = 60) {
  return Crlf(RemoteDoorSysLines(name, minutesLeft));
}

// The start of the error-log line of a fatal report.
inline std::string LogLine(int code, int location) {
  return "Portico: ERROR # " + NumberText(code) + "  in Line" + NumberText(location) + "  ON ";
}

// A PCBOARD.SYS record of a remote caller (record 2 of the users file).
inline std::string PcboardSys(std::string_view language) {
  std::string r(128, ' ');
  Put(r, 0, "-1 0 0-1");
  Put(r, 9, "-1");
  Put(r, 11, "YN");
  Put(r, 13, "38400");
  Put(r, 18, "28800");
  Put(r, 23, Le16(2));
  Put(r, 25, "JOHN");
  Put(r, 40, "SECRET");
  Put(r, 52, Le16(590));
  Put(r, 54, Le16(10));
  Put(r, 56, "09:50");
  Put(r, 61, Le16(60));
  Put(r, 63, Le16(1024));
  Put(r, 65, "0");
  Put(r, 80, language);
  Put(r, 84, "JOHN DOE");
  Put(r, 109, Le16(50));
  r[111] = 3;
  r[125] = '1';
  return r;
}

// Three users-file records of patterned bytes; the caller's is record 2.
inline std::string UsersFile() {
  std::string file(1200, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 % 251);
  std::string r = file.substr(400, 400);
  Put(r, 25, "SPRINGFIELD" + std::string(13, ' '));
  Put(r, 61, "217-555-0001 ");
  Put(r, 74, "217-555-0002 ");
  Put(r, 87, "941231");
  Put(r, 98, "Y");
  Put(r, 99, "Z");
  Put(r, 101, "940601");
  r[107] = 20;
  Put(r, 108, Le16(321));
  r[110] = 24;
  Put(r, 111, Le16(5));
  Put(r, 113, Le16(6));
  Put(r, 123, "Likes the stock market" + std::string(8, ' '));
  Put(r, 183, Le16(15));
  Put(r, 185, "951231");
  Put(file, 400, r);
  return file;
}

// PCBOARD.DAT naming the users file in line 29 (line 78, the sysop flag
// line, says -1 and must change nothing).
inline std::string PcboardDat(const std::string& usersPath) {
  std::vector<std::string> lines(80, "dat line");
  lines[28] = usersPath;
  lines[77] = "-1";
  return Crlf(lines);
}

}  // namespace vx::test
