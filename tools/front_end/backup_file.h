// The backup of a part before it is erased: a file named after the card and the time,
// <bus>-<slot>-<vendor id><device id>-<UTC yyyymmddThhmmssZ>.rom in hexadecimal
// (01-00-10025157-20261224T171600Z.rom), written with the care of a saved ROM (see
// app/safe_write.h), 0600 since it holds the whole part (the HDCP kilobyte of the chips that
// have one included), into a directory made 0700 when missing (its missing parents 0755). A
// directory that exists keeps its mode. Both platforms use it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorlex {

std::string backupFileName(const PartToBackUp& part, std::time_t utc);

// The line on standard error that names a backup written (without "vorlex: ").
std::string backupKeptLine(const std::string& path);

// The line on standard error (without "vorlex: ") saying that other users can read the
// backup directory, or nothing when they cannot.
std::string backupDirectoryExposure(const std::string& directory);

// Reads the whole part and writes it into directory; the path written, or nothing with why in
// whyNot. A file already there under that name is never replaced: the next free "-N" is taken.
std::optional<std::string> writeBackupFile(const std::string& directory, const PartToBackUp& part,
                                           std::time_t utc, std::string& whyNot);

}  // namespace vorlex
