local r = regexp("(a+)(b*)c"); local m = r.capture("xaabbc"); print(m.len());
local b = blob(16); b.writen(7, 'i'); b.seek(0); print(b.readn('i'));
print(format("%d %s %.2f", 1, "two", 3.0));
