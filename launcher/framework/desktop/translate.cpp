/*
 * Holds two independent function pointers, one for fixed texts and one for composed messages, in
 * atomics read without a lock; with none installed a text comes back unchanged.
 */
#include "translate.h"

#include <atomic>

namespace zel {
namespace {

using Translator = const char *(*)(const char *);
std::atomic<Translator> g_translator{nullptr};
using MessageTranslator = std::string (*)(const std::string &);
std::atomic<MessageTranslator> g_message_translator{nullptr};

}  // namespace

void SetTranslator(Translator fn) {
  g_translator.store(fn);
}

const char *Translate(const char *text) {
  if (!text) return nullptr;
  // Loaded once, so the pointer tested is the pointer called.
  Translator fn = g_translator.load(std::memory_order_acquire);
  return fn ? fn(text) : text;
}

void SetMessageTranslator(MessageTranslator fn) { g_message_translator.store(fn); }

std::string TranslateMessage(const std::string &text) {
  MessageTranslator fn = g_message_translator.load(std::memory_order_acquire);
  return fn ? fn(text) : text;
}

}  // namespace zel
