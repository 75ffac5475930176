class A { x = 1; function n(n) { retur< n=1 ? 1 : n.......................defau"ab"; retur@nmain() { return a.x; }
