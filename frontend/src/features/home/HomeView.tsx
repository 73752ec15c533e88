import { ListState } from "../../components/ListState";
import { useApp } from "../../store/appStore";
import { BusinessView } from "../business";
import { NotSetUpList } from "../operate";
import { NotBuiltYet } from "../placeholder";

/** The shop overview; until it is built, it shows what start-up could read for it. */
export default function HomeView() {
  const customers = useApp((s) => s.customers.length);
  const customersLoaded = useApp((s) => s.customersLoaded);
  const customersFailed = useApp((s) => s.customersReadFailed);
  const orders = useApp((s) => s.orders.length);
  const ordersLoaded = useApp((s) => s.ordersLoaded);
  const ordersFailed = useApp((s) => s.ordersReadFailed);
  return (
    <BusinessView
      overview={
        <>
          <NotBuiltYet>
            <div className="list-states" data-testid="shop-lists">
              <ListState
                label="Customers"
                loaded={customersLoaded}
                failed={customersFailed}
                count={customers}
              />
              <ListState label="Orders" loaded={ordersLoaded} failed={ordersFailed} count={orders} />
            </div>
          </NotBuiltYet>
          <NotSetUpList />
        </>
      }
    />
  );
}
