#pragma once

// One parser per table kind: the file bytes its text describes, through the resource's own build or
// load and save.

#include "tools/soundpack/pack_lines.h"

namespace soundpack {

bool packBank(std::vector<Record>& records, const std::string& textName, std::string& out, LineError& error);
bool packRequest(std::vector<Record>& records, const std::string& textName, std::string& out,
                 LineError& error);
bool packStreamRequest(std::vector<Record>& records, const std::string& textName, std::string& out,
                       LineError& error);
bool packCurveSet(std::vector<Record>& records, const std::string& textName, std::string& out,
                  LineError& error);
bool packDirectionalSet(std::vector<Record>& records, const std::string& textName, std::string& out,
                        LineError& error);

} // namespace soundpack
