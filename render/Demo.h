// `ferrovox-render --demo [DIR]`: renders the generated demo material through three presets
// (the defaults, "bus glue" and "tape push") and writes the input, the outputs, the presets
// and a report into DIR.
#pragma once

#include <string>

namespace ferrovox::render {

// Returns the report (also written to DIR/report.txt); `program` is how the tool was started,
// for the example command at the end. Throws RenderError.
std::string runDemo(const std::string& dir, const std::string& program);

} // namespace ferrovox::render
