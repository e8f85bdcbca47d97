// Filled in by its screen's own work; shows what it will hold until then.
import { Placeholder } from '../Placeholders';
import type { TripRoute } from '../../app/router';

export function MoneyTab(_props: { r: TripRoute }) {
  return <Placeholder icon="wallet" title="Money" text="Spending, budgets, forex and who owes whom." />;
}
