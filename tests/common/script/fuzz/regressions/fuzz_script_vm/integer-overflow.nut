class A { x = 0; function f(n) { return n <= 0 ? 1 : n * f(n - 1); } }
local a = A(); print(a.f(22));
function main() { return anx; }
