// The local task's answers to the front end's workspace questions
// (host/workspace_queries.h). Each runs on the task thread through
// InWorkspace while the interpreter waits for input.
#include <string>
#include <vector>

#include "program/local_task.h"

namespace zema {

bool LocalTask::WSNotEmpty() { return false; }
bool LocalTask::CheckQuadLXDefined() { return false; }
std::string LocalTask::GetSI() { return {}; }
std::string LocalTask::GetSI(int n, bool lines, bool names) {
  (void)n, (void)lines, (void)names;
  return {};
}
std::string LocalTask::GetTimeFormat() { return "000"; }
int LocalTask::CountNames(int kind, int* longest) {
  (void)kind;
  *longest = 0;
  return 0;
}
int LocalTask::AssignVariable(const std::uint8_t* value, const std::string& name, std::int32_t instance) {
  (void)value, (void)name, (void)instance;
  return 68;
}
int LocalTask::CountSymbols() { return 0; }
void LocalTask::OpenSymbolTable() { symbolCursor_ = 0; }
void LocalTask::CloseSymbolTable() {}
SymbolEntry LocalTask::GetNextSymbol() { return 0; }
SymbolEntry LocalTask::FindSymbol(const std::string& internal_name) {
  (void)internal_name;
  return 0;
}
std::string LocalTask::GetSymbolName(SymbolEntry entry) {
  (void)entry;
  return {};
}
int LocalTask::GetSymbolType(SymbolEntry entry) {
  (void)entry;
  return 0;
}
int LocalTask::GetFunctionFlags(SymbolEntry entry) {
  (void)entry;
  return 0;
}
bool LocalTask::CanChartSymbol(SymbolEntry entry) {
  (void)entry;
  return false;
}
bool LocalTask::CanEditSymbol(SymbolEntry entry) {
  (void)entry;
  return false;
}
bool LocalTask::IsSIDamaged() { return false; }
std::string LocalTask::GetQuadMount() { return {}; }
void LocalTask::SetQuadMount(const std::string& text) { (void)text; }
bool LocalTask::GetExternalFunctionDescriptor(SymbolEntry entry, std::string* text, int size) {
  (void)entry, (void)size;
  text->clear();
  return false;
}
std::string LocalTask::GetSymbolDisplay(SymbolEntry entry, int* error) {
  (void)entry;
  *error = 12;
  return {};
}
std::string LocalTask::GetNameDisplay(const std::string& name, int* error) {
  (void)name;
  *error = 12;
  return {};
}
WsObject LocalTask::GetSymbolWSEntry(SymbolEntry entry) {
  (void)entry;
  return 0;
}
WsObject LocalTask::GetNameWSEntry(const std::string& name) {
  (void)name;
  return 0;
}
int LocalTask::GetArrayExport(WsObject value, int type, std::string* text, std::string* error) {
  (void)value, (void)type, (void)text, (void)error;
  return 68;
}
std::uint32_t LocalTask::GetSymbolTypeRank(SymbolEntry entry) {
  (void)entry;
  return 0;
}
std::string LocalTask::GetClassMemberList(SymbolEntry entry) {
  (void)entry;
  return {};
}
int LocalTask::CreateEmptyClass(const std::string& name, const std::string& base) {
  (void)name, (void)base;
  return 68;
}
WsObject LocalTask::GetNamedClassProperty(const std::string& cls, const std::string& member, int* kind) {
  (void)cls, (void)member;
  *kind = 0;
  return 0;
}
WsObject LocalTask::GetNamedInstanceProperty(const std::string& name, std::int32_t instance) {
  (void)name, (void)instance;
  return 0;
}
int LocalTask::GetMemberDetails(const std::string& name) {
  (void)name;
  return 0;
}
int LocalTask::SetMemberDetails(const std::string& name, std::uint8_t flags) {
  (void)name, (void)flags;
  return 68;
}
int LocalTask::ReparentClass(const std::string& cls, const std::string& base) {
  (void)cls, (void)base;
  return 68;
}
int LocalTask::EraseNamedMember(const std::string& cls, const std::string& member) {
  (void)cls, (void)member;
  return 68;
}
int LocalTask::GetObjectClassName(std::int32_t instance, std::string* name) {
  (void)instance;
  name->clear();
  return 68;
}
int LocalTask::GetFixTime(const std::string& name, int* date, int* time) {
  (void)name;
  *date = *time = 0;
  return 68;
}
int LocalTask::GetFullNameInformation(const std::string& name, FullNameInformation* info) {
  (void)name;
  *info = FullNameInformation{};
  return 68;
}
int LocalTask::GetNameInformation(const std::string& name, NameInformation* info) {
  (void)name, (void)info;
  return 12;
}
int LocalTask::DoGetObject(const std::string& name, bool allow_locked, std::string* text, int* date, int* time) {
  (void)name, (void)allow_locked, (void)date, (void)time;
  text->clear();
  return -1;
}
int LocalTask::DoPutObject(const std::string& name, int kind, int* result, const std::string& text) {
  (void)name, (void)kind, (void)result, (void)text;
  return 68;
}
int LocalTask::DoListNames(int kind, std::vector<std::string>* names) {
  (void)kind, (void)names;
  return 68;
}

}  // namespace zema
