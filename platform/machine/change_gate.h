// The one gate through which every change the machine makes to the host file
// system passes: it counts the change and, when a fault is planned for it,
// fails it or cuts the power before it happens.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/machine/machine.h"

namespace platform {

enum class ChangeKind { Create, Write, Rename, Delete, Attribute, MakeDirectory };

// Whether a change needs room on the disk: a full disk refuses only those.
enum class Space { Needed, NotNeeded };

class ChangeGate {
  public:
    FsCounters& counters() { return counters_; }
    void setFault(const FaultPlan& plan);
    // A machine opened only to look: every change is refused as on a
    // write-protected disk, and none is counted.
    void refuseChanges() { refuseChanges_ = true; }
    bool refusesChanges() const { return refuseChanges_; }

    // Runs one host change.  With FailOne, FailFromOn or (for a change that
    // needs space) DiskFull planned for it, the change is not made and the
    // planned error is returned; with PowerCut, PoweredOff is thrown before it
    // (and before every later change).  The keys name the host entries the
    // change touches (their host paths relative to the machine directory), for
    // their stamps.
    template <class Change>
    DosStatus run(ChangeKind kind, Space space, std::initializer_list<const std::string*> touched,
                  Change&& change) {
        DosStatus refused;
        if (!admit(kind, space, touched, refused)) return refused;
        return change();
    }

    // Counts one read the machine was asked for; returns the error of a read
    // fault planned for it, or 0 when it may go ahead.
    unsigned startRead();

    // Whether changes are told apart by the space they need: only then is it
    // worth a look at the host to know whether a write grows a file.
    bool watchesSpace() const { return plan_.kind == FaultPlan::Kind::DiskFull || limitsRoom(); }

    // The room of a machine made of a disk's files: the disk's free clusters,
    // which the roomy host folder it runs in must not outgrow.  Each change
    // that makes files longer takes clusters, each that shortens or deletes
    // one gives them back; a change that does not fit is refused as on a
    // full disk.
    void limitRoom(std::uint64_t freeBytes, std::uint32_t clusterBytes);
    bool limitsRoom() const { return clusterBytes_ != 0; }
    // The clusters a file of that many bytes takes (0 without a limit).
    std::int64_t clustersOf(std::uint64_t bytes) const;
    // Takes that many clusters (a negative number gives them back); false,
    // taking none, when they are not free.
    bool takeRoom(std::int64_t clusters);

    // The number of the machine's last change to a host entry (0: none yet).
    std::uint64_t lastChange(const std::string& key) const;

  private:
    // Counts a change and applies the plan to it: false (with the error) when
    // it must not be made; throws PoweredOff for a power cut.
    bool admit(ChangeKind kind, Space space, std::initializer_list<const std::string*> touched,
               DosStatus& refused);

    FsCounters counters_;
    FaultPlan plan_;
    std::uint64_t planBase_ = 0;
    std::uint64_t readBase_ = 0;
    bool poweredOff_ = false;
    bool refuseChanges_ = false;
    std::uint32_t clusterBytes_ = 0;
    std::int64_t freeClusters_ = 0;
    std::unordered_map<std::string, std::uint64_t> lastChange_;
};

}  // namespace platform
