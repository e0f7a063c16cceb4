#pragma once

#include "core/Juce.h"

#include <string>

// An HTTP server in this process that answers every request with the body a fuzz target gives
// it, so that the flows read fuzz input exactly as they read a real server's answer.
namespace lumaret::fuzz
{
/** Starts the server on first use; its base address, e.g. "http://127.0.0.1:41234". */
juce::String serverAddress();

/** The status and body of every answer from now on. */
void answerWith(int status, std::string body);

/** The bytes served for any GET (the package a download answer points at). */
void serveFile(std::string bytes);
} // namespace lumaret::fuzz
