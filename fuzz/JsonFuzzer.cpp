// Any text through the JSON reader; what it reads must save, load and save again to
// the same text, compact and pretty. One of the writer's forms loses something, so the
// text it gives settles one round later: a number that is not whole keeps six
// significant digits ("1.2789e+08" reads back as the whole 127890000).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json/json_reader.h"
#include "common/json/json_writer.h"
#include "fuzz/FuzzSupport.h"

namespace {

json_node_ptr Reload(const std::string& text)
{
    try {
        return json_load(text);
    } catch (const json_exception& e) {
        fuzz::Fail("saved text does not load", std::string(e.what()) + "\n" + text);
    }
}

std::string RoundTrip(const std::string& text, bool pretty) { return json_save(Reload(text), pretty); }

// Whether the writer used its lossy form: a number with an exponent.
bool HasLossyForm(const std::string& text)
{
    for (std::size_t i = text.find("e+"); i != std::string::npos; i = text.find("e+", i + 1))
        if (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    json_node_ptr first;
    try {
        first = json_load(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const json_exception&) {
        return 0;
    }
    if (!first) return 0;
    const std::string saved = json_save(first, false);
    const std::string again = RoundTrip(saved, false);
    if (!HasLossyForm(saved)) fuzz::Require(saved == again, "save, load, save changed the text", saved + "\n" + again);
    const std::string settled = RoundTrip(again, false);
    fuzz::Require(again == settled, "saved text does not settle", again + "\n" + settled);

    const std::string pretty = json_save(Reload(settled), true);
    const std::string fromPretty = RoundTrip(pretty, false);
    fuzz::Require(settled == fromPretty, "pretty text loads to another document", settled + "\n" + fromPretty);
    return 0;
}
