class A { x = 1; function f(n) { return n <= 1 ? 1 : n * f(n - 1); } }
local a = A(); print(a.f(10));
function main() { return a.x; }
