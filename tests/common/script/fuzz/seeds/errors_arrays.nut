try { throw "x"; } catch (e) { print(e); }
local a = array(10, 0); a.resize(20); a.extend([1,2]); print(a.len());
function main() { local s = "ab"; return s.slice(1) + s.toupper(); }
