import { ListState } from "../../components/ListState";
import { useApp } from "../../store/appStore";
import { BusinessView } from "../business";
import HomeDashboard from "./HomeDashboard";

/** The shop overview: the dashboard, then whether the customer and order lists could be read. */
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
          <HomeDashboard />
          <div className="list-states" data-testid="shop-lists">
            <ListState
              label="Customers"
              loaded={customersLoaded}
              failed={customersFailed}
              count={customers}
            />
            <ListState label="Orders" loaded={ordersLoaded} failed={ordersFailed} count={orders} />
          </div>
        </>
      }
    />
  );
}
