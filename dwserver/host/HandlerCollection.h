/*
 * Keeps handlers by key, binding each to the rule site when it is added and unbinding it when it
 * is removed. Initialize and Close reach every handler, and Close also empties the registry.
 */
#pragma once
// The rules engine's registry of one kind of handler, by key.
#include <map>
#include <string>

#include "common/Exception.h"
#include "common/iless.h"

class IRuleSite;

template <typename H>
class HandlerCollection {
public:
    explicit HandlerCollection(IRuleSite& site) : site_(site) {}

    void AddHandler(H handler)
    {
        if (!handler) throw ArgumentNullException();
        const std::string key = handler->Key();
        // A duplicate key throws before the map is touched, so the first handler stays registered
        // and bound.
        if (handlers_.count(key)) throw KeyAlreadyExistsException(key);
        handlers_[key] = handler;
        handler->SetSite(&site_);
    }

    bool RemoveHandler(H handler)
    {
        if (!handler) return false;
        // The site is cleared even when no entry is erased; the result tells whether the key was
        // registered.
        handler->SetSite(nullptr);
        return handlers_.erase(handler->Key()) > 0;
    }

    H GetHandler(const std::string& key) const
    {
        if (const H* found = Find(key)) return *found;
        throw KeyNotFoundException(key);
    }

    bool IsHandler(const std::string& key) const { return Find(key) != nullptr; }

    void Initialize()
    {
        for (auto& entry : handlers_) entry.second->Initialize();
    }

    void Close()
    {
        for (auto& entry : handlers_) entry.second->Close();
        handlers_.clear();
    }

private:
    // Stored rules may name the device handlers with a dot instead of a slash.
    const H* Find(const std::string& key) const
    {
        auto found = handlers_.find(key);
        if (found == handlers_.end()) {
            // The fallback is tried only when the exact key is missing: "zevra.device" then finds
            // "zevra/device".
            if (key == "zevra.device") found = handlers_.find("zevra/device");
            else if (key == "zevra.group") found = handlers_.find("zevra/group");
        }
        return found == handlers_.end() ? nullptr : &found->second;
    }

    IRuleSite& site_;
    std::map<std::string, H, iless> handlers_;
};
