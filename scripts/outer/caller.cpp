// Uses the engine through its public header alone: a valid rule passes, a bad tag is refused.
#include <cstdio>

#include "dicomcore/dicomcore.h"

int main() {
  dicomcore::Rule rule;
  rule.ID = "r";
  rule.Enabled = true;
  rule.TargetTag = "00100010";
  rule.Action = "set";
  rule.Value = "DOE^JOHN";
  rule.MissingBehavior = "add";
  if (auto error = dicomcore::Validate(rule)) {
    std::fprintf(stderr, "valid rule refused: %s\n", error->message.c_str());
    return 1;
  }
  rule.TargetTag = "0010001";
  if (!dicomcore::Validate(rule)) {
    std::fprintf(stderr, "a seven-digit tag was accepted\n");
    return 1;
  }
  return dicomcore::Engine::New() ? 0 : 1;
}
