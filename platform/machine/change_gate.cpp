// Counting host changes and injecting faults into them.
#include "platform/machine/change_gate.h"

#include "dos.h"
#include "platform/core/session.h"

namespace platform {

void ChangeGate::limitRoom(std::uint64_t freeBytes, std::uint32_t clusterBytes) {
    clusterBytes_ = clusterBytes;
    freeClusters_ = clusterBytes == 0 ? 0 : static_cast<std::int64_t>(freeBytes / clusterBytes);
}

std::int64_t ChangeGate::clustersOf(std::uint64_t bytes) const {
    if (clusterBytes_ == 0) return 0;
    return static_cast<std::int64_t>((bytes + clusterBytes_ - 1) / clusterBytes_);
}

bool ChangeGate::takeRoom(std::int64_t clusters) {
    if (!limitsRoom() || clusters == 0) return true;
    if (clusters > freeClusters_) return false;
    freeClusters_ -= clusters;
    return true;
}

// The current totals become the base, so a plan counts from 1 after this call: with 7 changes
// already made, atChange 2 hits the ninth. A power cut that has already happened stays in force
// under the new plan.
void ChangeGate::setFault(const FaultPlan& plan) {
    plan_ = plan;
    planBase_ = counters_.changes;
    readBase_ = counters_.readCalls;
}

unsigned ChangeGate::startRead() {
    const std::uint64_t nth = ++counters_.readCalls - readBase_;
    const ReadFault& fault = plan_.reads;
    // With atRead 3, reads 1 and 2 pass and read 3 fails; read 4 fails only if fromOn is set.
    if (fault.atRead == 0 || nth < fault.atRead || (nth > fault.atRead && !fault.fromOn)) return 0;
    return fault.dosError != 0 ? fault.dosError : DOSERR_READ_FAULT;
}

namespace {

unsigned ErrorOf(const FaultPlan& plan) {
    if (plan.dosError != 0) return plan.dosError;
    return plan.kind == FaultPlan::Kind::DiskFull ? 0x27u : 0x1Fu;
}

}  // namespace

bool ChangeGate::admit(ChangeKind kind, Space space,
                       std::initializer_list<const std::string*> touched, DosStatus& refused) {
    if (poweredOff_) throw PoweredOff{"power cut"};
    if (refuseChanges_) {
        refused = DosStatus{DOSERR_WRITE_PROTECT};
        return false;
    }
    // Counted before the plan is consulted, so a change the plan fails still uses up a number and
    // moves later ones along.
    ++counters_.changes;
    switch (kind) {
        case ChangeKind::Create:
            ++counters_.creates;
            break;
        case ChangeKind::Write:
            ++counters_.writes;
            break;
        case ChangeKind::Rename:
            ++counters_.renames;
            break;
        case ChangeKind::Delete:
            ++counters_.deletes;
            break;
        case ChangeKind::Attribute:
            ++counters_.attributeChanges;
            break;
        case ChangeKind::MakeDirectory:
            ++counters_.creates;
            break;
    }
    std::uint64_t number = counters_.changes;
    std::uint64_t nth = number - planBase_;
    if (plan_.atChange != 0) {
        switch (plan_.kind) {
            case FaultPlan::Kind::None:
                break;
            case FaultPlan::Kind::FailOne:
                if (nth == plan_.atChange) {
                    refused = DosStatus{ErrorOf(plan_)};
                    return false;
                }
                break;
            case FaultPlan::Kind::FailFromOn:
                if (nth >= plan_.atChange) {
                    refused = DosStatus{ErrorOf(plan_)};
                    return false;
                }
                break;
            case FaultPlan::Kind::DiskFull:
                // Changes that need no space pass but still advance nth: with atChange 2, a delete
                // as second change succeeds and a write as third is refused.
                if (nth >= plan_.atChange && space == Space::Needed) {
                    refused = DosStatus{ErrorOf(plan_)};
                    return false;
                }
                break;
            case FaultPlan::Kind::PowerCut:
                if (nth >= plan_.atChange) {
                    // Set before the throw, so that later calls stop at the check on entry,
                    // whatever the plan then says.
                    poweredOff_ = true;
                    throw PoweredOff{"power cut"};
                }
                break;
        }
    }
    // Only admitted changes leave a stamp, set before the host call runs, so one that then fails
    // on the host is stamped too. The stamp is the running total, not nth, so a new plan doesn't
    // set stamps back.
    for (const std::string* key : touched) lastChange_[*key] = number;
    return true;
}

std::uint64_t ChangeGate::lastChange(const std::string& key) const {
    auto it = lastChange_.find(key);
    return it == lastChange_.end() ? 0 : it->second;
}

}  // namespace platform
