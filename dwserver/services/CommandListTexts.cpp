/*
 * Finds a kept text by comparing whole lists. Otherwise it writes a new one and keeps it, dropping
 * the oldest once CONSTANT_Kept are held.
 */
#include "dwserver/services/CommandListTexts.h"

CommandListTexts::Text CommandListTexts::Find(const std::vector<Zevra::ZevraDeviceCommandInfo>& infos, const Writer& write)
{
    for (const Kept& kept : kept_)
        if (kept.infos == infos) return kept.text;
    auto text = std::make_shared<std::string>();
    write(*text);
    if (kept_.size() >= CONSTANT_Kept) kept_.erase(kept_.begin());
    kept_.push_back({infos, text});
    return text;
}
