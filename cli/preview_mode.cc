// --preview: the plan of a build. A dry run in which every target that would
// be made counts as newer than everything afterwards, so the steps above it
// show too; one block per visit that would run commands.
#include <string>

#include "console_output.h"
#include "ide_modes.h"

namespace tarvo_cli {

namespace {

class PreviewMode : public IdeMode {
public:
    void visit(const TarvoVisitEvent& e) override {
        pending_ = e.made && e.target ? e.target : "";
        in_block_ = false;
    }
    void command(const TarvoCommandEvent& e) override {
        if (e.phase != TARVO_COMMAND_STARTED || !e.command || pending_.empty()) return;
        if (!in_block_) plan_ += pending_ + ":\n";
        in_block_ = true;
        plan_ += "\t" + std::string(e.command) + "\n";
    }
    int finish(int status) override {
        if (status != 0) return status;
        if (lost_event) {
            print_error_line("out of memory; no plan shown");
            return 1;
        }
        write_all(1, plan_.data(), plan_.size());
        return 0;
    }

private:
    std::string pending_;  // the target of a visit that is made
    bool in_block_ = false;
    std::string plan_;
};

}  // namespace

std::unique_ptr<IdeMode> make_preview_mode() { return std::make_unique<PreviewMode>(); }

}  // namespace tarvo_cli
