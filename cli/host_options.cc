/*
 * Reads the host options by comparing arguments with the records of option_table(). match() tests
 * one record against one argument and tells how many arguments it uses up; the record's apply
 * function then stores the value or sets an error. take_anywhere_options() has to run before
 * read_front_options(), which does not know the options it removes.
 */
#include "host_options.h"

#include <cstring>
#include <optional>

#include "option_table.h"

namespace tarvo_cli {

namespace {

// An argument that is an option of the table.
struct Match {
    // Used after the search has returned, so the table must outlive it.
    const OptionRecord* record;
    const char* name;   // as given: the record's short or long name
    const char* value;  // nullptr: none
    int words;          // 2 where the value is the next argument
};

// With a record that allows all forms, "-j4" gives the value "4" and one word, "-j" before "4" the
// same value and two words. A flag must match to its end.
std::optional<Match> match(const OptionRecord& record, const char* word, const char* next) {
    for (const char* name : {record.short_name, record.long_name}) {
        if (!name) continue;
        std::size_t length = std::strlen(name);
        if (std::strncmp(word, name, length) != 0) continue;
        const char* rest = word + length;
        if (*rest == '\0') {
            if (record.value_forms == 0) return Match{&record, name, nullptr, 1};
            // "--trace" without "=FILE" is no option of tarvo's.
            if (!(record.value_forms & SEPARATE)) continue;
            // Without a next_is_value test any next argument is taken, even one that starts with
            // "-".
            bool takes_next = next && (!record.next_is_value || record.next_is_value(next));
            return Match{&record, name, takes_next ? next : nullptr, takes_next ? 2 : 1};
        }
        // Compares pointers, not text: name is a copy of one of the record's two.
        if (name == record.short_name && (record.value_forms & ATTACHED)) return Match{&record, name, rest, 1};
        if (name == record.long_name && (record.value_forms & AFTER_EQUALS) && *rest == '=')
            return Match{&record, name, rest + 1, 1};
    }
    return std::nullopt;
}

std::optional<Match> find_front_option(const char* word, const char* next) {
    for (const OptionRecord& record : option_table()) {
        if (record.place != Place::front) continue;
        if (std::optional<Match> found = match(record, word, next)) return found;
    }
    return std::nullopt;
}

}  // namespace

void take_anywhere_options(std::vector<char*>& arguments, HostOptions& into) {
    for (const OptionRecord& record : option_table()) {
        if (record.place != Place::anywhere) continue;
        std::vector<char*> kept;
        for (std::size_t i = 0; i < arguments.size() && into.error.empty(); ++i) {
            const char* next = i + 1 < arguments.size() ? arguments[i + 1] : nullptr;
            std::optional<Match> found = i == 0 ? std::nullopt : match(record, arguments[i], next);
            if (!found) {
                kept.push_back(arguments[i]);
                continue;
            }
            if (record.apply) record.apply(into, found->name, found->value);
            // The loop's own step adds the last one, so a separate value is skipped with its
            // option.
            i += found->words - 1;
        }
        arguments.swap(kept);
        if (!into.error.empty()) return;
    }
}

void read_front_options(int argc, char** argv, HostOptions& into) {
    int i = 1;
    while (i < argc) {
        std::optional<Match> found = find_front_option(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
        if (!found) {
            // Anything else that is no option, such as "-n" or a target, begins the make
            // arguments.
            if (std::strncmp(argv[i], "--", 2) == 0) into.error = std::string("unknown option '") + argv[i] + "'";
            break;
        }
        if (found->record->apply) found->record->apply(into, found->name, found->value);
        if (!into.error.empty()) break;
        // Moves on before the test for the end, so the option that ends the host options is not
        // passed on as a make argument.
        i += found->words;
        if (found->record->ends_host_options) break;
    }
    into.first_make_argument = i;
}

HostOptions parse_host_options(int argc, char** argv) {
    HostOptions options;
    read_front_options(argc, argv, options);
    return options;
}

}  // namespace tarvo_cli
