// Where the snapshot goes, and what its confirmation says.
//
// A portable copy, unpacked from an archive into a folder of its own, keeps
// its snapshot beside itself: "current_save\save.bmp" in the program's
// folder (the working folder), a folder it never makes. An installed copy,
// told by the marker file kInstalledMarker that its package puts beside the
// program, cannot write where it is installed (/usr, Program Files): its
// snapshot goes into the user's pictures folder, into a folder of the toy's
// name made when missing, under a name a person browsing their pictures
// recognises and a picture viewer opens. Every snapshot replaces the last,
// in either place.
#pragma once

#include <string>

namespace platform {

inline constexpr const char* kInstalledMarker = "twindial.installed";
inline constexpr const char* kPortableSave = "current_save\\save.bmp";
inline constexpr const char* kPicturesFolder = "Twindial";
inline constexpr const char* kPicturesName = "Twindial snapshot.png";

struct SnapshotPlace {
    std::string path;          // where to save: "/" or "\" between folders
    std::string confirmation;  // the notice once it is saved there
    std::string problem;       // why nothing can be saved there; empty when it can
};

// The place for this copy; for an installed one, its folder is made here
// when it is missing.
SnapshotPlace snapshot_place();

}  // namespace platform
