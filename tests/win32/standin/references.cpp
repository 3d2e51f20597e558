#include "references.hpp"

#include <winternl.h>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "call_log.hpp"

namespace standin {

namespace {

struct TypeTotals {
  long made = 0;
  long add_refs = 0;  // of the objects already deleted; the living add theirs when reported
  long releases = 0;
};

struct Registry {
  std::mutex mutex;
  std::unordered_set<Tally*> live;
  std::map<std::string, TypeTotals, std::less<>> totals;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The system's list of open handles (every process's): one entry per handle.
struct HandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle;
  ULONG access;
  USHORT creator_back_trace;
  USHORT type_index;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// This process's entries of the system's handle list, counted by object type; nothing when the
// system does not give the list.
std::optional<std::map<int, long>> handles_by_type() {
  using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return std::nullopt;
  std::vector<char> buffer(1 << 16);
  NTSTATUS status = 0;
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status != kInfoLengthMismatch) break;
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  if (status != 0) return std::nullopt;
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  const ULONG_PTR self = GetCurrentProcessId();
  std::map<int, long> by_type;
  for (ULONG_PTR i = 0; i < list->count; ++i) {
    if (list->entries[i].process_id == self) ++by_type[list->entries[i].type_index];
  }
  return by_type;
}

}  // namespace

void tally_made(Tally* tally) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.live.insert(tally);
  ++r.totals[tally->type].made;
}

void tally_freed(Tally* tally) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.live.erase(tally) == 0) return;
  TypeTotals& totals = r.totals[tally->type];
  totals.add_refs += tally->add_refs;
  totals.releases += tally->releases;
}

std::string class_name(const char* mangled) {
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : mangled;
  std::free(readable);
  const std::size_t last = name.rfind("::");
  return last == std::string::npos ? name : name.substr(last + 2);
}

long process_handle_count() {
  // The system's own count first. Wine (8.0) answers it with success and 0, which no process
  // can be at (it holds at least its own handles to its threads' objects): that is no count,
  // and the system's handle list, kept by the same server, is counted instead.
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return static_cast<long>(count);
  const auto by_type = handles_by_type();
  if (!by_type) return -1;
  long total = 0;
  for (const auto& [type, n] : *by_type) total += n;
  return total;
}

void note_references(const char* when, int view) {
  const long handles = process_handle_count();
  nlohmann::json handle_types = nlohmann::json::object();
  if (const auto by_type = handles_by_type()) {
    for (const auto& [type, n] : *by_type) handle_types[std::to_string(type)] = n;
  }
  nlohmann::json objects = nlohmann::json::object();
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [type, totals] : r.totals) {
      objects[type] = {{"live", 0}, {"client_refs", 0}, {"made", totals.made}, {"add_refs", totals.add_refs},
                       {"releases", totals.releases}};
    }
    for (const Tally* tally : r.live) {
      nlohmann::json& entry = objects[tally->type];
      entry["live"] = entry["live"].get<long>() + 1;
      entry["client_refs"] = entry["client_refs"].get<long>() + (tally->refs - tally->own);
      entry["add_refs"] = entry["add_refs"].get<long>() + tally->add_refs;
      entry["releases"] = entry["releases"].get<long>() + tally->releases;
    }
  }
  log_note("references", when, view, handles, objects.dump(), handle_types.dump());
}

}  // namespace standin
