// The bags of a trip's packing: what each holds, its weight against its limit, the heaviest
// things in it, and its limit, which can be set or cleared.
import { useState } from 'preact/hooks';
import { Button } from '../../components/Button';
import { NumberField } from '../../components/Field';
import { Form } from '../../components/Form';
import { Icon } from '../../components/icons';
import { BAG_TEXT, bagLimitsKey, readBagLimits, setBagLimit, type BagSummary } from '../../domain/checklist-bags';
import { weightText } from '../../domain/checklists';
import type { Id } from '../../domain/records';
import { db } from '../../store';

function LimitForm({ tripId, bag, limit }: { tripId: Id; bag: string; limit: number | null }) {
  const [text, setText] = useState(limit === null ? '' : String(limit / 1000));
  const [error, setError] = useState<string | null>(null);
  return (
    <Form
      class="bag-limit"
      label={`Weight limit for ${bag}`}
      onSubmit={() => {
        const key = bagLimitsKey(tripId);
        const set = setBagLimit(db, tripId, bag, text, db.setting(key, ''));
        if (!set.ok) {
          setError(set.error);
          return false;
        }
        setError(null);
        db.commit(set.label, set.changes);
      }}
    >
      <NumberField
        label={
          <>
            {BAG_TEXT.limit}
            <span class="visually-hidden"> for {bag}</span>
          </>
        }
        suffix={BAG_TEXT.kg}
        value={text}
        error={error}
        onValue={setText}
      />
      <Button type="submit" size="small">
        Set<span class="visually-hidden"> the limit for {bag}</span>
      </Button>
    </Form>
  );
}

export function Bags({ tripId, bags, filter, onFilter }: { tripId: Id; bags: readonly BagSummary[]; filter: string | null; onFilter: (bag: string | null) => void }) {
  if (bags.length === 0) return null;
  const limits = readBagLimits(db.setting(bagLimitsKey(tripId), ''));
  return (
    <section class="card side-card stack" aria-labelledby={`bags-${tripId}`}>
      <h2 class="section-title" id={`bags-${tripId}`}>
        Bags
      </h2>
      <ul class="bag-list">
        {bags.map((b) => {
          const value = b.bag ?? '';
          const showing = filter === value;
          return (
            <li key={b.label} class={b.over ? 'bag bag-over' : 'bag'}>
              <div class="bag-head">
                <span class="bag-name">{b.label}</span>
                <Button size="small" variant="ghost" aria-pressed={showing} onClick={() => onFilter(showing ? null : value)}>
                  {showing ? 'Show all' : 'Show only this'}
                  <span class="visually-hidden"> bag: {b.label}</span>
                </Button>
              </div>
              <p class="bag-weight">
                <strong>{weightText(b.grams)}</strong>
                {b.limit !== null && <> of {weightText(b.limit)}</>}
                {b.over && (
                  <span class="badge bag-over-mark">
                    <Icon name="alert" size={14} /> Over the limit
                  </span>
                )}
              </p>
              <p class="muted small">
                {b.packed} of {b.count} packed
              </p>
              {b.note && <p class="small bag-note">{b.note}</p>}
              {b.heaviest.length > 0 && (
                <p class="muted small">
                  Heaviest: {b.heaviest.map((i) => `${i.text} ${weightText((i.weight_g ?? 0) * i.qty)}`).join(', ')}
                </p>
              )}
              {b.bag !== null && <LimitForm key={`${b.bag}:${limits[b.bag] ?? ''}`} tripId={tripId} bag={b.bag} limit={b.limit} />}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
