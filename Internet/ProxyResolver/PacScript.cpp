#include "PacScript.h"

#include <duktape.h>

#include <cstdlib>

#include "PacAnswer.h"
#include "PacFunctions.h"

// The heap's allocations, counted: each block carries its size before it.
struct PacScript::Budget {
  std::size_t used = 0;
  FatalHandler onFatal = nullptr;
};

namespace {

struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

using Budget = PacScript::Budget;

void* Reallocate(void* budgetPointer, void* block, duk_size_t size);

void* Allocate(void* budgetPointer, duk_size_t size) {
  return Reallocate(budgetPointer, nullptr, size);
}

void Free(void* budgetPointer, void* block) {
  if (!block) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  static_cast<Budget*>(budgetPointer)->used -= header->size;
  std::free(header);
}

void* Reallocate(void* budgetPointer, void* block, duk_size_t size) {
  auto* budget = static_cast<Budget*>(budgetPointer);
  if (size == 0) {
    Free(budget, block);
    return nullptr;
  }
  BlockHeader* header = block ? static_cast<BlockHeader*>(block) - 1 : nullptr;
  const std::size_t before = header ? header->size : 0;
  if (size > kLargestScriptHeap || budget->used - before + size > kLargestScriptHeap)
    return nullptr;
  void* grown = std::realloc(header, sizeof(BlockHeader) + size);
  if (!grown) return nullptr;
  header = static_cast<BlockHeader*>(grown);
  header->size = size;
  budget->used = budget->used - before + size;
  return header + 1;
}

void Fatal(void* budgetPointer, const char*) {
  static_cast<Budget*>(budgetPointer)->onFatal();
  std::_Exit(EXIT_FAILURE);
}

// Compiles and runs the script's text; leaves nothing on the stack.
bool Evaluate(duk_context* context, std::string_view text) {
  duk_push_string(context, "proxy script");
  const bool ran =
      duk_pcompile_lstring_filename(context, 0, text.data(), text.size()) == 0 &&
      duk_pcall(context, 0) == DUK_EXEC_SUCCESS;
  duk_pop(context);
  return ran;
}

// The entry points: Windows' client calls FindProxyForURLEx instead of
// FindProxyForURL where a script defines it.
constexpr char kLegacyEntry[] = "FindProxyForURL";
constexpr char kExtendedEntry[] = "FindProxyForURLEx";

bool DefinesFunction(duk_context* context, const char* name) {
  duk_get_global_string(context, name);
  const bool defined = duk_is_function(context, -1);
  duk_pop(context);
  return defined;
}

// While it lives, the IPv6-aware helpers answer.
class ExtendedEntryRun {
 public:
  explicit ExtendedEntryRun(duk_context* context) : context_(context) {
    SetExtendedEntryRunning(context_, true);
  }
  ~ExtendedEntryRun() { SetExtendedEntryRunning(context_, false); }
  ExtendedEntryRun(const ExtendedEntryRun&) = delete;
  ExtendedEntryRun& operator=(const ExtendedEntryRun&) = delete;

 private:
  duk_context* context_;
};

}  // namespace

PacScript::PacScript(std::unique_ptr<Budget> budget, duk_hthread* context)
    : budget_(std::move(budget)), context_(context), extended_(false) {}

PacScript::~PacScript() { duk_destroy_heap(context_); }

std::unique_ptr<PacScript> PacScript::Load(std::string_view text, FatalHandler onFatal,
                                           HostQueries& queries) {
  auto budget = std::make_unique<Budget>();
  budget->onFatal = onFatal;
  duk_context* context = duk_create_heap(&Allocate, &Reallocate, &Free, budget.get(), &Fatal);
  if (!context) return nullptr;
  std::unique_ptr<PacScript> script(new PacScript(std::move(budget), context));
  if (!AddPacFunctions(context, queries) || !Evaluate(context, text)) return nullptr;
  script->extended_ = DefinesFunction(context, kExtendedEntry);
  if (!script->extended_ && !DefinesFunction(context, kLegacyEntry)) return nullptr;
  return script;
}

std::optional<std::vector<std::string>> PacScript::Run(const std::string& url,
                                                       const std::string& host) {
  duk_get_global_string(context_, extended_ ? kExtendedEntry : kLegacyEntry);
  duk_push_lstring(context_, url.data(), url.size());
  duk_push_lstring(context_, host.data(), host.size());
  std::optional<std::vector<std::string>> entries;
  if (Call() && duk_is_string(context_, -1)) {
    duk_size_t length = 0;
    const char* answer = duk_get_lstring(context_, -1, &length);
    entries = RouteEntriesFromPacAnswer({answer, length});
  }
  duk_pop(context_);
  return entries;
}

bool PacScript::Call() {
  if (!extended_) return duk_pcall(context_, 2) == DUK_EXEC_SUCCESS;
  const ExtendedEntryRun running(context_);
  return duk_pcall(context_, 2) == DUK_EXEC_SUCCESS;
}

std::size_t PacScript::HeapBytes() const { return budget_->used; }
