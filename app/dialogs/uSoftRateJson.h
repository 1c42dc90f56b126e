// Reading the rating service's answers: JSON objects whose numbers may come as numbers or as
// numeric strings. Nothing here throws.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace uSoftRateJson {

using json = nlohmann::json;

// Parses the text (wide, taken as the UTF-8 it was received as); false, and Out null, when it is
// not a JSON object.
bool ParseObject(const std::wstring& text, json& out);
bool ParseObject(const std::string& utf8, json& out);
// The member Key of Obj as an integer: a number, or a string holding one; Def otherwise.
long long Int(const json& obj, const char* key, long long def = 0);
// The member Key of Obj as text: a string, or a number written out; empty otherwise.
std::wstring Str(const json& obj, const char* key);
// The member Key of Obj when it is an object (else a null value).
const json& Member(const json& obj, const char* key);
// The "msg" of an answer; false when the answer is not a JSON object or has no readable "msg".
bool Msg(const std::wstring& answer, int& msg);

}  // namespace uSoftRateJson
