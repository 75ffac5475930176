local v = Vector3(1, 2, 3) * Rotate3(0.7, 0, 0, 0.7); local w = v.Cross(Vector3.XAxis()) / 2;
local q = Rotate3(1, 0.5, 0, 0) * 0.5; q.Normalise(); print(v + " " + w.Length() + " " + (-q));
