// Simplifies projected country outlines so that neighbours stay joined: every ring is cut into
// chains at its junctions (points where more than two outline segments meet, or where one
// ring's outline parts from another's), and each chain is simplified once, in one direction,
// so both countries on a border get exactly the same line.

export type Point = [number, number];

/** A ring of point keys; `points` maps each key to its projected position. */
export interface KeyedRing {
  keys: string[];
}

/** Perpendicular distance from p to the segment a–b. */
function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  let t = len2 === 0 ? 0 : ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2;
  t = Math.max(0, Math.min(1, t));
  const ex = a[0] + t * dx - p[0];
  const ey = a[1] + t * dy - p[1];
  return Math.sqrt(ex * ex + ey * ey);
}

/**
 * Douglas–Peucker on an open polyline: keeps both ends and every point that lies farther than
 * `tolerance` from the simplified line. Returns the kept indices in order.
 */
export function douglasPeucker(points: readonly Point[], tolerance: number): number[] {
  const n = points.length;
  if (n <= 2) return points.map((_, i) => i);
  const keep = new Uint8Array(n);
  keep[0] = 1;
  keep[n - 1] = 1;
  const stack: [number, number][] = [[0, n - 1]];
  while (stack.length > 0) {
    const [first, last] = stack.pop()!;
    let maxDist = -1;
    let index = -1;
    for (let i = first + 1; i < last; i++) {
      const d = segmentDistance(points[i]!, points[first]!, points[last]!);
      if (d > maxDist) {
        maxDist = d;
        index = i;
      }
    }
    if (index >= 0 && maxDist > tolerance) {
      keep[index] = 1;
      stack.push([first, index], [index, last]);
    }
  }
  const out: number[] = [];
  for (let i = 0; i < n; i++) if (keep[i]) out.push(i);
  return out;
}

/** Signed area of a closed ring (shoelace); the sign follows the winding. */
export function ringArea(ring: readonly Point[]): number {
  let a = 0;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    a += (ring[j]![0] + ring[i]![0]) * (ring[j]![1] - ring[i]![1]);
  }
  return a / 2;
}

/** Drops a closing point equal to the first and repeated consecutive keys. */
export function openRing(keys: readonly string[]): string[] {
  const out: string[] = [];
  for (const k of keys) if (out[out.length - 1] !== k) out.push(k);
  while (out.length > 1 && out[0] === out[out.length - 1]) out.pop();
  return out;
}

/**
 * Simplifies every ring with a shared tolerance, keeping borders shared between rings
 * identical. Rings are open (no closing point); the result rings are open too.
 */
export function simplifyRings(
  rings: readonly string[][],
  points: ReadonlyMap<string, Point>,
  tolerance: number,
): string[][] {
  // Neighbours of each point over all rings: more than two makes it a junction.
  const neighbours = new Map<string, Set<string>>();
  for (const ring of rings) {
    const n = ring.length;
    for (let i = 0; i < n; i++) {
      const k = ring[i]!;
      let s = neighbours.get(k);
      if (!s) neighbours.set(k, (s = new Set()));
      s.add(ring[(i + n - 1) % n]!);
      s.add(ring[(i + 1) % n]!);
    }
  }
  const isJunction = (k: string) => neighbours.get(k)!.size > 2;

  const cache = new Map<string, string[]>();
  const pos = (k: string) => points.get(k)!;

  const simplifyChain = (chain: string[]): string[] => {
    // One canonical direction per chain, so both sides of a border share the result.
    const first = chain[0]!;
    const last = chain[chain.length - 1]!;
    let reversed = first > last;
    if (first === last) {
      const fwd = chain.join(';');
      const rev = [...chain].reverse().join(';');
      reversed = fwd > rev;
    }
    const canon = reversed ? [...chain].reverse() : chain;
    const id = canon.join(';');
    let kept = cache.get(id);
    if (!kept) {
      kept = douglasPeucker(canon.map(pos), tolerance).map((i) => canon[i]!);
      cache.set(id, kept);
    }
    return reversed ? [...kept].reverse() : kept;
  };

  return rings.map((ring) => {
    const n = ring.length;
    if (n < 3) return [...ring];
    const junctions: number[] = [];
    for (let i = 0; i < n; i++) if (isJunction(ring[i]!)) junctions.push(i);
    if (junctions.length === 0) {
      // A loop of its own (an island, or an enclave and the hole around it): start at its
      // smallest key and go towards the smaller neighbour, then split at the farthest point.
      let start = 0;
      for (let i = 1; i < n; i++) if (ring[i]! < ring[start]!) start = i;
      const forward = ring[(start + 1) % n]! < ring[(start + n - 1) % n]!;
      const loop: string[] = [];
      for (let i = 0; i < n; i++) loop.push(ring[(start + (forward ? i : n - i)) % n]!);
      const p0 = pos(loop[0]!);
      let far = 1;
      let farDist = -1;
      for (let i = 1; i < n; i++) {
        const p = pos(loop[i]!);
        const d = (p[0] - p0[0]) ** 2 + (p[1] - p0[1]) ** 2;
        if (d > farDist) {
          farDist = d;
          far = i;
        }
      }
      const a = douglasPeucker(loop.slice(0, far + 1).map(pos), tolerance).map((i) => loop[i]!);
      const tail = [...loop.slice(far), loop[0]!];
      const b = douglasPeucker(tail.map(pos), tolerance).map((i) => tail[i]!);
      const out = [...a, ...b.slice(1, -1)];
      return forward ? out : [out[0]!, ...out.slice(1).reverse()];
    }
    const out: string[] = [];
    for (let j = 0; j < junctions.length; j++) {
      const from = junctions[j]!;
      const to = junctions[(j + 1) % junctions.length]!;
      const chain: string[] = [];
      for (let i = from; ; i = (i + 1) % n) {
        chain.push(ring[i]!);
        if (i === to && chain.length > 1) break;
      }
      const simplified = simplifyChain(chain);
      out.push(...simplified.slice(0, -1));
    }
    return out;
  });
}
