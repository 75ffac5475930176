local p = KV_Engine.GetPlayer();
print(p.v3Pos() + " " + p.pbbBoundaryBox(EBoundaryBoxes.ebbHEAD).r3Rot() + " " + p.GetInstanceName());
local g = p.pinsHeldObject(); g.iMaxAmmo = 5; g.iAmmo = 9; print(g.iAmmo);
p.Teleport(Vector3(1, 2, 3), Rotate3(0, 0, 3, 4)); p.ActivateSimStep(true);
class Fuzz extends GameScript {
  nvram = null;
  constructor() { nvram = { who = p, box = p.pbbBoundaryBox(0), at = Vector3(1, 2, 3), list = [g, 1.5, "s\x00t", blob(3)] }; }
  function OnMessage(m) { return SendMessage(p, m); }
}
function main() { return SendMessage(KV_Engine.GetPlayer(), "hi"); }
