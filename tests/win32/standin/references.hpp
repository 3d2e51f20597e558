// The stand-in runtime's count of what it hands out: every COM object it makes, by type, with
// the references held on it (all of them, and those the stand-in holds itself), and the
// handles of the process it runs in. The tests read it from the "standin:references" notes of
// the call log (see note_references).
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace standin {

// One object's count: kept by the object (com.hpp), listed here from its making to its deletion.
struct Tally {
  const char* type = "object";  // the class's name, set by make<T>
  std::atomic<long> refs{1};    // references held on the object, by anyone
  std::atomic<long> own{0};     // of those, the stand-in's own (its Ref holders)
  std::atomic<long> add_refs{0};
  std::atomic<long> releases{0};
};

void tally_made(Tally* tally);
// Called with the object's last reference gone, before it is deleted.
void tally_freed(Tally* tally);

// The name of a class of the stand-in, without its namespaces ("WebView").
std::string class_name(const char* mangled);

// The handles the process holds, or -1 when the system reports no count.
long process_handle_count();

// Notes "standin:references" with `when` (what happened), the web view's number (-1: none),
// the process's handle count, and a JSON object by type of the objects alive now:
// {"WebView": {"live": 1, "client_refs": 1, "made": 2, "add_refs": 9, "releases": 9}, ...}
// where client_refs are the references held by others than the stand-in (the client), made
// counts every object of the type made so far, and add_refs/releases every such call on them.
void note_references(const char* when, int view);

}  // namespace standin
