function g() { for (local i = 0; i < 5; ++i) yield i; }
local s = 0; foreach (v in g()) s += v;
local t = { k = [1, 2.5, "x", null] }; t.k.sort(@(a, b) 0); print(s);
