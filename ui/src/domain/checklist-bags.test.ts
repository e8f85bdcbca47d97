import { describe as group, expect, it } from 'vitest';
import { BAG_TEXT, bagLimitsKey, bagSummaries, parseBagLimit, readBagLimits, setBagLimit } from './checklist-bags';
import { NOW_ISO, after, item, setting } from './planningFixtures';
import { loadedStore } from '../store/testing';

const BAD = { ok: false, error: 'Enter the limit in kg, like 15 or 7.5 (up to 100).' };

group('bag limits', () => {
  it.each<[string, unknown]>([
    ['7.5', { ok: true, grams: 7500 }],
    ['7,5', { ok: true, grams: 7500 }],
    ['15', { ok: true, grams: 15_000 }],
    ['15kg', { ok: true, grams: 15_000 }],
    [' 15 KG ', { ok: true, grams: 15_000 }],
    ['100', { ok: true, grams: 100_000 }],
    ['0.0005', { ok: true, grams: 1 }],
    ['', { ok: true, grams: null }],
    ['  ', { ok: true, grams: null }],
    ['101', BAD],
    ['100.001', BAD],
    ['0', BAD],
    ['0.0004', BAD],
    ['-1', BAD],
    ['seven', BAD],
    ['7 lb', BAD],
  ])('%j', (text, result) => {
    expect(parseBagLimit(text)).toEqual(result);
  });

  it('reads only positive finite numbers, and a malformed value as empty', () => {
    expect(readBagLimits('{"Cabin":7000,"Big":"x","Neg":-1,"Zero":0,"Inf":1e999,"Fine":1200.4}')).toEqual({ Cabin: 7000, Fine: 1200.4 });
    expect(readBagLimits('junk')).toEqual({});
    expect(readBagLimits('[7000]')).toEqual({});
    expect(readBagLimits('null')).toEqual({});
    expect(readBagLimits(null)).toEqual({});
  });

  it('sets and clears a bag’s limit, keeping the others', async () => {
    const current = '{"Cabin":7000}';
    const store = await loadedStore({ setting: [setting(bagLimitsKey('trip-1'), current)] });
    const set = setBagLimit(store, 'trip-1', 'Checked', '23', current);
    expect(set).toMatchObject({ ok: true, label: 'Set a weight limit for Checked' });
    if (!set.ok) throw new Error();
    expect(after(set.changes, 'setting', 'bag_limits:trip-1').value).toBe('{"Cabin":7000,"Checked":23000}');
    const cleared = setBagLimit(store, 'trip-1', 'Cabin', '', current);
    expect(cleared).toMatchObject({ ok: true, label: 'Cleared the weight limit for Cabin' });
    if (!cleared.ok) throw new Error();
    expect(after(cleared.changes, 'setting', 'bag_limits:trip-1').value).toBe('{}');
    const fresh = setBagLimit(store, 'trip-1', 'Cabin', '7.5', 'broken');
    if (!fresh.ok) throw new Error();
    expect(after(fresh.changes, 'setting', 'bag_limits:trip-1').value).toBe('{"Cabin":7500}');
    expect(setBagLimit(store, 'trip-1', 'Cabin', '101', current)).toEqual(BAD);
  });
});

group('bag summaries', () => {
  const items = [
    item('laptop', 'Laptop', 1, { bag: 'Cabin', weight_g: 1800, done: 1 }),
    item('shoes', 'Shoes', 2, { bag: 'Checked', weight_g: 900, qty: 2 }),
    item('charger', 'Charger', 3, { bag: 'Cabin', weight_g: 300, qty: 2 }),
    item('book', 'Book', 4, { bag: 'Cabin' }),
    item('snacks', 'Snacks', 5, { bag: 'Cabin', qty: 3, done: 1 }),
    item('clothes', 'Clothes', 6, { bag: 'Checked', weight_g: 4000 }),
    item('camera', 'Camera', 7, { weight_g: 1200 }),
    item('brush', 'Toothbrush', 8),
    item('cab', 'Book a cab', 9, { due_days: 1 }),
    item('gone', 'Gone', 10, { bag: 'Gone bag', weight_g: 5000, deleted_at: NOW_ISO }),
    item('other', 'Other trip', 11, { bag: 'Duffel', trip_id: 'trip-2' }),
  ];

  it('sums each bag in order, then the weighed items in no bag', () => {
    const bags = bagSummaries('trip-1', items, { Cabin: 2000, Checked: 23_000, '': 500 });
    expect(bags.map((b) => [b.label, b.bag, b.count, b.packed, b.grams, b.unweighed, b.limit, b.over, b.heaviest.map((i) => i.id), b.note])).toEqual([
      ['Cabin', 'Cabin', 7, 4, 2400, 2, 2000, true, ['laptop', 'charger'], '2 items in it have no weight, so the bag may weigh more.'],
      ['Checked', 'Checked', 3, 0, 5800, 0, 23_000, false, ['clothes', 'shoes'], null],
      ['Not in a bag', null, 1, 0, 1200, 0, null, false, ['camera'], null],
    ]);
  });

  it('says “has” for one unweighed item, keeps the three heaviest, and leaves out the unnamed group without weighed items', () => {
    const bag = [
      item('a', 'A', 1, { bag: 'Duffel', weight_g: 100, qty: 5 }),
      item('b', 'B', 2, { bag: 'Duffel', weight_g: 400 }),
      item('c', 'C', 3, { bag: 'Duffel', weight_g: 450 }),
      item('d', 'D', 4, { bag: 'Duffel', weight_g: 300 }),
      item('e', 'E', 5, { bag: 'Duffel' }),
      item('f', 'F', 6),
    ];
    const [duffel, ...rest] = bagSummaries('trip-1', bag, { Duffel: 1750.4 });
    expect(rest).toEqual([]);
    expect(duffel!.heaviest.map((i) => i.id)).toEqual(['a', 'c', 'b']);
    expect([duffel!.grams, duffel!.limit, duffel!.over]).toEqual([1650, 1750, false]);
    expect(duffel!.note).toBe('1 item in it has no weight, so the bag may weigh more.');
    expect(bagSummaries('trip-1', [], {})).toEqual([]);
  });

  it('uses the screen’s words', () => {
    expect([BAG_TEXT.notInABag, BAG_TEXT.limit, BAG_TEXT.kg, BAG_TEXT.chooseBag]).toEqual([
      'Not in a bag', 'Limit', 'kg', 'Choose a bag to see only what goes in it',
    ]);
  });
});
