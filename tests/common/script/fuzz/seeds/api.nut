print(KV_Engine.rgb(1, 2, 3) + KV_Engine.frgba(0.5, 1, 0, 0.25) + KV_Engine.GetRandIntRanged(3, 9));
class G extends GameScript { function OnMessage(m) { return m; } }
print(KV_Engine.GetRandFloatRanged(0, 1) + " " + uCMD_USER4); SendLGMessage("x");
