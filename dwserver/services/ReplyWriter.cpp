/*
 * Writes JSON replies with json_save, either compact or indented, and sets the console to cyan for
 * indented output, restoring white afterwards. WriteCompact takes text that is already serialized
 * and, when the stream writes into an empty string, moves the text into it instead of copying it.
 */
#include "dwserver/services/ReplyWriter.h"

#include "common/StringOutput.h"
#include "common/Utilities.h"

namespace {
const int CONSTANT_Cyan = 11;
const int CONSTANT_White = 7;
}

void ReplyWriter::WriteOutput(const json_node_ptr& node, std::ostream& output) const { Write(node, output, formatted_); }

void ReplyWriter::WriteCompact(std::string text, std::ostream& output) const
{
    // When target is set but already holds text, the write goes through the stream instead, so the
    // earlier content is kept.
    std::string* target = StringOutput::TargetOf(output);
    if (target && target->empty())
        *target = std::move(text);
    else
        output.write(text.data(), static_cast<std::streamsize>(text.size()));
    Utilities::SetConsoleColor(CONSTANT_White);
}

void ReplyWriter::WriteIndented(const json_node_ptr& node, std::ostream& output) const { Write(node, output, true); }

void ReplyWriter::Write(const json_node_ptr& node, std::ostream& output, bool pretty) const
{
    // Only indented output is coloured, but white is restored after either form.
    if (pretty) Utilities::SetConsoleColor(CONSTANT_Cyan);
    json_save(node, output, pretty);
    Utilities::SetConsoleColor(CONSTANT_White);
}
