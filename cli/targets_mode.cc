// --targets: every target of a rule line, .DEFAULT and the inference rules,
// each with the position of its rule, for target pickers and completion.
#include <string>

#include "console_output.h"
#include "ide_modes.h"

namespace tarvo_cli {

namespace {

class TargetsMode : public IdeMode {
public:
    void rule(const TarvoRuleEvent& e) override {
        list_ += std::string(e.name ? e.name : "") + "\t" + (e.file ? e.file : "") + ":" +
                 std::to_string(e.line) + "\n";
    }
    int finish(int status) override {
        if (status != 0) return status;
        if (lost_event) {
            print_error_line("out of memory; no list shown");
            return 1;
        }
        write_all(1, list_.data(), list_.size());
        return 0;
    }

private:
    std::string list_;
};

}  // namespace

std::unique_ptr<IdeMode> make_targets_mode() { return std::make_unique<TargetsMode>(); }

}  // namespace tarvo_cli
