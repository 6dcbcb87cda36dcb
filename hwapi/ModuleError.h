// The error the module raises when no host is registered to raise it: the same four values the
// host's ExceptionRaise takes. Like a host raise, it never returns to the raising code; the
// caller that must survive (creation, the module's own process) catches it and reports it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

struct ModuleError : std::exception {
  uint32_t code = 0;
  uint16_t line = 0;
  std::string file;
  std::string text;  // a null text is kept as empty

  ModuleError(uint32_t c, uint16_t l, const char* f, const char* t)
      : code(c), line(l), file(f ? f : ""), text(t ? t : "") {}
  const char* what() const noexcept override { return text.c_str(); }
};
