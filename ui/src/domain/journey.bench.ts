import { bench, describe } from 'vitest';
import { checkJourney } from './journey';
import { itinerary } from './testing/generate';

// A 400-plan trip round the world: journeys across zones and the date line, stays, and every
// day activities, meals, free time and local rides. The instant cache is warm after the first
// run, as it is on every redraw of a trip's screens.
const { trip, plans, towns } = itinerary(400, 400);
const options = { today: '2026-02-01', homeCity: 'delhi', child: false };
const samples: number[] = [];

function printMedian(): void {
  const sorted = [...samples].sort((a, b) => a - b);
  const median = sorted.length === 0 ? NaN : sorted[Math.floor(sorted.length / 2)]!;
  process.stderr.write(`checkJourney on ${plans.length} plans: median ${median.toFixed(3)} ms over ${sorted.length} runs (target < 8 ms)\n`);
}

describe('journey check', () => {
  bench(
    `checkJourney on ${plans.length} plans`,
    () => {
      const t0 = performance.now();
      checkJourney(trip, plans, towns, options);
      samples.push(performance.now() - t0);
    },
    {
      time: 3000,
      warmupIterations: 10,
      // samples of the measured runs only
      setup: (_task, mode) => {
        if (mode === 'run') samples.length = 0;
      },
      teardown: (_task, mode) => {
        if (mode === 'run') printMedian();
      },
    },
  );
});
