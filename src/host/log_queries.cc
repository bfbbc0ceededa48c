// The build log's two questions of a host outside a build. Each is a small
// run of its own (its heap, its directory), so that the log is read with the
// same code as in a build; it reads no makefile, takes no lock and writes
// nothing, and the host's function is called while it holds the names.
#include <cstddef>
#include <exception>
#include <string_view>

#include "engine/log_snapshot.h"
#include "engine/recorded_name.h"
#include "host/end_run.h"
#include "host/export.h"
#include "host/host_record.h"
#include "host/instance.h"
#include "host/run_directory.h"
#include "runtime/owned_text.h"
#include "tarvo/tarvo.h"

namespace tarvo {
namespace {

// Runs ask(snapshot) in a run of its own with the directory and the log the
// options name: 0, or 1 when the log cannot be read or the run cannot be
// made.
template <class Ask>
int ask_log(const TarvoRunOptions* options, const char* key, Ask ask) {
    TarvoRunOptions own{};
    if (!options || !key || !copy_host_record(&own, sizeof own, options, options->size) || !own.build_log) return 1;
    Instance* instance = create_instance();
    if (!instance) return 1;
    Instance* outer = current_instance();
    instance->outer = outer;
    use_instance(instance);
    instance->run_options.directory = own.directory;
    instance->run_options.build_log = own.build_log;
    int status = 1;
    try {
        open_run_directory();
        LogSnapshot snapshot;
        if (snapshot.read(own.build_log)) {
            ask(snapshot);
            status = 0;
        }
    } catch (const RunEnded&) {
    } catch (...) {
    }
    destroy_instance(instance);
    use_instance(outer);
    return status;
}

}  // namespace
}  // namespace tarvo

TARVO_EXPORT int tarvo_recorded_dependencies(const TarvoRunOptions* options, const char* target,
                                             void (*fn)(void* context, const char* name, int64_t time_ns),
                                             void* context) {
    return tarvo::ask_log(options, target, [&](const tarvo::LogSnapshot& snapshot) {
        tarvo::LogRecord record = snapshot.find(target);
        if (!record || record.kind() != tarvo::LogKind::ended || !fn) return;
        record.for_each_dependency(
            [&](std::string_view name) { fn(context, name.data(), tarvo::file_time_ns(name.data())); });
    });
}

TARVO_EXPORT int tarvo_recording_targets(const TarvoRunOptions* options, const char* file,
                                         void (*fn)(void* context, const char* target), void* context) {
    return tarvo::ask_log(options, file, [&](const tarvo::LogSnapshot& snapshot) {
        tarvo::OwnedText canonical(tarvo::canonical_name(file, tarvo::run().directory.path()));
        std::string_view wanted(canonical.text);
        snapshot.for_each_latest([&](tarvo::LogRecord record) {
            if (record.kind() != tarvo::LogKind::ended || !fn) return;
            bool found = false;
            record.for_each_dependency([&](std::string_view name) { found = found || name == wanted; });
            if (found) fn(context, record.target().data());
        });
    });
}
