// The leaderboard download text is built from persona names and detail words
// that come from other players: whatever they hold, the text must parse as
// JSON and give back every name and score.
#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "online/steam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Entries: a name length byte, the name, a detail word count byte, the words.
    std::vector<SteamTextEntry> entries;
    size_t at = 0;
    while (at < size && entries.size() < 100) {
        SteamTextEntry entry;
        size_t length = data[at++];
        for (size_t i = 0; i < length && at < size; ++i, ++at)
            if (data[at] != 0) entry.name += static_cast<char>(data[at]);
        size_t words = at < size ? data[at++] % 65 : 0;
        for (size_t i = 0; i < words && at + 4 <= size; ++i, at += 4) {
            int32_t word = 0;
            std::memcpy(&word, data + at, 4);
            entry.details.push_back(word);
        }
        entry.score = static_cast<int32_t>(length * 1000003u) - 7;
        entry.rank = static_cast<int32_t>(entries.size()) + 1;
        entries.push_back(entry);
    }
    std::string text = Steam_LeaderboardText(entries);

    json_tokener* tokener = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size()));
    bool complete = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (root == nullptr || !complete) std::abort();
    json_object* list = nullptr;
    if (!json_object_object_get_ex(root, "entries", &list) || !json_object_is_type(list, json_type_array)) std::abort();
    if (json_object_array_length(list) != entries.size()) std::abort();
    for (size_t i = 0; i < entries.size(); ++i) {
        json_object* item = json_object_array_get_idx(list, i);
        json_object *name = nullptr, *score = nullptr;
        if (!json_object_object_get_ex(item, "name", &name) || !json_object_object_get_ex(item, "score", &score))
            std::abort();
        if (entries[i].name != json_object_get_string(name)) std::abort();
        if (json_object_get_int(score) != entries[i].score) std::abort();
        if (json_object_object_get_ex(item, "data", nullptr) == entries[i].details.empty()) std::abort();
    }
    json_object_put(root);
    return 0;
}
