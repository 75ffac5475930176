// Script integers wrap as two's complement does: 22! is -1250660718674968576, and the lowest
// integer divided by -1 raises "integer overflow" (without the VM's integer patch that division
// stops the process). ScriptHostile.TheKeptIntegerOverflowInputGetsTheWrappedResults calls the
// check; the fuzz target only runs the file.
class A { x = 0; function f(n) { return n <= 0 ? 1 : n * f(n - 1); } }
local a = A(); print(a.f(22));
function main() { return anx; }
function regression_check() {
  local product = A().f(22);
  if (product != -1250660718674968576) throw "22! wrapped to " + product;
  local lowest = -9223372036854775807 - 1, raised = null;
  try { raised = lowest / -1; } catch (e) { raised = e; }
  if (raised != "integer overflow") throw "the lowest integer divided by -1 gave " + raised;
}
