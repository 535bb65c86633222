#pragma once
// Parsing of JSON text that anyone may have damaged: the files the platform layer keeps (registry
// hives, the firewall rule store, the service table) and what servers send.
#include <json/value.h>

#include <string>

// True when the text is one JSON value, stored in root. Never throws: jsoncpp throws instead of
// failing for some input (nesting deeper than its limit), and that is a damaged file too.
bool ParseJsonText(const std::string& text, Json::Value& root);
